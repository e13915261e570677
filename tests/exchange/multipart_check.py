"""Parses a multipart/form-data body with Python's own email parser and prints each part.

Usage: multipart_check.py BODY_FILE CONTENT_TYPE_FILE
Prints one line per part: name, TAB, the value in hex, TAB, the value inflated with zlib in
hex (or "-" when it is no zlib stream). Any defect the parser finds is printed as "DEFECT ...".
"""
import email
import email.policy
import sys
import zlib


def main():
    with open(sys.argv[1], "rb") as f:
        body = f.read()
    with open(sys.argv[2], "rb") as f:
        content_type = f.read()
    message = email.message_from_bytes(
        b"Content-Type: " + content_type + b"\r\n\r\n" + body, policy=email.policy.HTTP)
    for defect in message.defects:
        print("DEFECT", type(defect).__name__)
    if not message.is_multipart():
        print("DEFECT not multipart")
        return
    for part in message.get_payload():
        for defect in part.defects:
            print("DEFECT", type(defect).__name__)
        name = part.get_param("name", header="content-disposition")
        value = part.get_payload(decode=True)
        try:
            inflated = zlib.decompress(value).hex()
        except zlib.error:
            inflated = "-"
        print(f"{name}\t{value.hex()}\t{inflated}")


main()
