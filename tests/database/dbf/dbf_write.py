"""Writes tables with python3-dbf, an implementation independent of the engine, and next to
each table its canonical lines (name.expect, see dbf_canon.py) as python3-dbf reads it back.

Tables: vfp.dbf (Visual FoxPro: every type python3-dbf writes, nulls, memos), db3.dbf
(dBase III with a .dbt memo) and fp.dbf (FoxPro 2 with an .fpt memo). In vfp.dbf the
nullable fields come first: python3-dbf numbers null bits by field position, which agrees
with Visual FoxPro's numbering only on such a layout.
"""
import datetime
import decimal
import os
import random
import sys

import dbf

import dbf_canon

RUSSIAN = 'абвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ'


def text(rng, n):
    return ''.join(rng.choice(RUSSIAN + 'abcXYZ019 .,') for _ in range(n))


def vfp_rows(rng):
    rows = [
        ('Петров', -5, datetime.date(2026, 12, 8), 'примечание',
         datetime.datetime(2026, 12, 8, 21, 5, 7, 42000), 'Иван Иванович', -1234.56, 42,
         3.1416, 2147483646, 1 / 3, decimal.Decimal('-12.3456'), datetime.date(1999, 12, 31),
         datetime.datetime(2000, 2, 29, 0, 0, 0), True, 'x' * 300 + 'конец',
         b'\x00\x01\x02binary\xff'),
        (dbf.Null, dbf.Null, dbf.Null, dbf.Null, dbf.Null, '', 0, None, 0.0, -2147483647,
         0.0, decimal.Decimal('0'), None, None, False, '', b''),
        ('  lead', 0, datetime.date(1, 1, 1), '', datetime.datetime(1, 1, 1, 0, 0, 1),
         'trail  ', 99999.99, -99999, -0.0001, 0, -1e300, decimal.Decimal('922337203685477.5807'),
         datetime.date(9999, 12, 31), datetime.datetime(9999, 12, 31, 23, 59, 59, 999000), None,
         'строка\r\nвторая', b'\x1a\x1a'),
    ]
    for _ in range(40):
        rows.append((
            rng.choice([dbf.Null, text(rng, rng.randint(0, 12))]),
            rng.choice([dbf.Null, rng.randint(-2 ** 31 + 1, 2 ** 31 - 2)]),
            rng.choice([dbf.Null, datetime.date(rng.randint(1900, 2100), rng.randint(1, 12),
                                                rng.randint(1, 28))]),
            rng.choice([dbf.Null, text(rng, rng.randint(0, 200))]),
            rng.choice([dbf.Null, datetime.datetime(rng.randint(1900, 2100), rng.randint(1, 12),
                                                    rng.randint(1, 28), rng.randint(0, 23),
                                                    rng.randint(0, 59), rng.randint(0, 59),
                                                    rng.randint(0, 999) * 1000)]),
            text(rng, rng.randint(0, 20)),
            round(rng.uniform(-99999, 9999999), 2),
            rng.randint(-99999, 999999),
            round(rng.uniform(-9999, 9999), 4),
            rng.randint(-2 ** 31 + 1, 2 ** 31 - 2),
            rng.uniform(-1e6, 1e6),
            decimal.Decimal(rng.randint(-10 ** 12, 10 ** 12)) / 10000,
            datetime.date(rng.randint(1900, 2100), rng.randint(1, 12), rng.randint(1, 28)),
            datetime.datetime(rng.randint(1900, 2100), rng.randint(1, 12), rng.randint(1, 28),
                              rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59)),
            rng.choice([True, False]),
            text(rng, rng.randint(0, 150)),
            bytes(rng.randint(0, 255) for _ in range(rng.randint(0, 90))),
        ))
    return rows


def write(folder, name, spec, dbf_type, rows, deleted=()):
    path = os.path.join(folder, name + '.dbf')
    table = dbf.Table(path, spec, dbf_type=dbf_type, codepage='cp1251')
    table.open(dbf.READ_WRITE)
    for row in rows:
        table.append(row)
    for index in deleted:
        dbf.delete(table[index])
    table.close()
    with open(os.path.join(folder, name + '.expect'), 'w', encoding='ascii') as out:
        out.write('\n'.join(dbf_canon.dump(path)) + '\n')


def main(folder):
    rng = random.Random(2401)
    write(folder, 'vfp',
          'cn C(12) null; inn I null; dn D null; mn M null; tn T null; c C(20); n N(10,2); '
          'n0 N(6,0); f F(12,4); i I; b B; y Y; d D; t T; l L; m M; g G',
          'vfp', vfp_rows(rng), deleted=(1, 7))
    write(folder, 'db3', 'name C(15); amt N(9,2); d D; l L; m M', 'db3',
          [('Сидоров', 12.5, datetime.date(2024, 1, 2), True, 'memo текст'),
           ('', None, None, None, ''),
           ('x' * 15, -9999.99, datetime.date(1900, 1, 1), False, 'y' * 1500)],
          deleted=(2,))
    write(folder, 'fp', 'name C(10); amt N(8,2); f F(10,3); d D; l L; m M; g G', 'fp',
          [('abc', 12.5, 1.5, datetime.date(2024, 1, 2), True, 'memo text', b'xx'),
           ('Ёжик', None, None, None, False, '', b''),
           ('z', -1.0, -0.001, datetime.date(2100, 2, 28), None, 'm' * 700, b'\x00' * 70)],
          deleted=(0,))


if __name__ == '__main__':
    main(sys.argv[1])
