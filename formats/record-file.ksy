meta:
  id: record_file
  title: gradebook's record file (Group.dat, SortedGroup.dat)
  file-extension: dat
  license: ISC
  endian: le
doc: |
  A file of 64-byte student records, as gradebook writes Group.dat and
  SortedGroup.dat: no header, record k at byte offset k * 64, addressed
  by its position alone.  A record holds a name of at most 59 bytes and
  its zero byte in a field of 60, then the average as an IEEE-754
  single-precision float, least significant byte first.  The name field's
  bytes after the zero byte carry no meaning: they are what the record
  buffer held before, such as the rest of a longer name written earlier.
  A seek past the end and a write there leave records of zero bytes
  between, whose name is empty and whose average is 0.
seq:
  - id: records
    type: record
    size: 64
    repeat: expr
    repeat-expr: _io.size / 64
  - id: short_record
    size-eos: true
    if: _io.size % 64 != 0
    doc: |
      Bytes after the last whole record, which the program never leaves
      but a failed write or another program may.  The listing shows them
      as a record whose missing bytes are zeros.
types:
  record:
    seq:
      - id: name
        size: 60
        terminator: 0
        doc: |
          The name: the bytes before the first zero byte of the field, or
          all 60 when it has none.  The program stores a name of at most
          59 bytes, always followed by its zero byte.
      - id: average
        type: f4
    instances:
      name_field:
        pos: 0
        size: 60
        doc: All 60 bytes of the name field, the zero byte and the rest.
      average_bits:
        pos: 60
        type: u4
        doc: The four bytes of the average as one 32-bit word.
      sign:
        value: average_bits >> 31
        doc: The sign bit of the average, 1 for a negative one.
      exponent:
        value: (average_bits >> 23) & 0xff
        doc: The biased exponent, 8 bits; 0 for zero and subnormals.
      mantissa:
        value: average_bits & 0x7fffff
        doc: The 23 bits of the fraction, without the leading 1.
