"""Canonical text of table records as python3-dbf reads them, one line per record.

The engine's tests render what the engine reads in the same form, so that both readings of
one file can be compared line by line. A line is the deletion flag ('*' or ' '), then one
item per field, separated by '|':
  null            the field's null bit is set
  C:<hex>         text (C fields without trailing blanks) or memo bytes, in Windows-1251
  N:<%.17g>       N, F and B fields (a blank N or F field is 0, as the engine reads it)
  I:<n> Y:<ten-thousandths> D:<yyyymmdd> T:<yyyymmdd hhmmss.mmm> L:T L:F
An empty date or date-time reads as null, an uninitialized logical as false.
"""
import decimal

import dbf


def _hex(data):
    return data.hex().upper()


def show(field_type, value):
    if value is dbf.Null:
        return 'null'
    t = chr(field_type)
    if t == 'C':
        text = value.encode('cp1251') if isinstance(value, str) else (value or b'')
        return 'C:' + _hex(text.rstrip(b' '))
    if t in 'MG':
        if value is None:
            return 'C:'
        text = value.encode('cp1251') if isinstance(value, str) else value
        return 'C:' + _hex(text)
    if t in 'NFB':
        return 'N:%.17g' % float(value or 0)
    if t == 'I':
        return 'I:%d' % value
    if t == 'Y':
        return 'Y:%d' % int(decimal.Decimal(value or 0) * 10000)
    if t == 'D':
        if value is None:
            return 'null'
        return 'D:%04d%02d%02d' % (value.year, value.month, value.day)
    if t == 'T':
        if value is None:
            return 'null'
        return 'T:%04d%02d%02d %02d%02d%02d.%03d' % (
            value.year, value.month, value.day, value.hour, value.minute, value.second,
            value.microsecond // 1000)
    if t == 'L':
        return 'L:T' if value else 'L:F'
    raise ValueError('unexpected field type %r' % t)


def dump(path):
    """The canonical lines of a table file."""
    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    try:
        names = table.field_names
        types = [table.field_info(n)[0] for n in names]
        lines = ['|'.join(names)]
        for record in table:
            items = ['*' if dbf.is_deleted(record) else ' ']
            items += [show(t, record[n]) for n, t in zip(names, types)]
            lines.append('|'.join(items))
        return lines
    finally:
        table.close()
