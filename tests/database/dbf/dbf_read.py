"""Prints the canonical lines (dbf_canon.py) of one table file: python3-dbf's reading of it."""
import sys

import dbf_canon

if __name__ == '__main__':
    for line in dbf_canon.dump(sys.argv[1]):
        print(line)
