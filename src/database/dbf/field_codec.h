// Field values in their stored form: decoding the bytes of one field of a record and
// encoding a value into them, with the field's null and varchar length bits.
//
// Every function works inside the record the Layout describes (its lengths were checked when
// the layout was parsed), so none can read or write outside a record of record_length bytes.
// Memo fields hold only a block number here; the memo file's text is read and written by
// MemoFile.
#pragma once

#include <cstdint>
#include <string_view>

#include "database/dbf/layout.h"
#include "database/value.h"

namespace vel::db::dbf {

bool BitIsSet(const Layout& layout, const std::byte* record, int bit);
void SetBit(const Layout& layout, std::byte* record, int bit, bool on);

// The value of a field that is not a memo field (null when its null bit is set).
Value DecodeValue(const Layout& layout, const FieldDescriptor& field, const std::byte* record);
// The stored bytes of a field: the whole width, or a varchar's stored length.
std::string_view StoredText(const Layout& layout, const FieldDescriptor& field,
                            const std::byte* record);
// The block number a memo field points to; 0 for an empty memo. Fails on a pointer that is
// not a number.
std::uint32_t DecodeMemoBlock(const FieldDescriptor& field, const std::byte* record,
                              const std::string& file_name);

// The field's blank value; with `null` also its null bit, where it has one.
void EncodeBlank(const Layout& layout, const FieldDescriptor& field, std::byte* record, bool null);
// Writes a value into a field that is not a memo field. Fails with "Data type mismatch." for
// a value of the wrong kind and "Numeric overflow. Data was lost." for a number that does not
// fit; text is cut to the width. Null goes into the null bit where there is one, else the
// field takes its blank value.
void EncodeValue(const Layout& layout, const FieldDescriptor& field, const Value& value,
                 std::byte* record);
// Points a memo field at `block` (0: empty) and clears its null bit.
void EncodeMemoBlock(const Layout& layout, const FieldDescriptor& field, std::uint32_t block,
                     std::byte* record);

// Exposed for tests: the text of a number in a field of `width` with `decimals`, rounded half
// away from zero; false when it does not fit.
bool FormatNumber(const Value& value, int width, int decimals, std::string& out);

}  // namespace vel::db::dbf
