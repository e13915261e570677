// The tag listing of a structural index: every tag's header line and every entry, in the
// plain-text form administrators and the tests compare.
//
//   # table NAME tags N
//   # tag NAME keylen N opt 0xHH desc 0|1 collate NAME key EXPR for EXPR|- entries N
//   NAME<TAB>KEYHEX<TAB>RECNO            (one line per entry, in leaf order)
// A bitmap tag has one line instead: "# tag NAME keylen N opt 0xHH signature 5 (bitmap tag)
// key EXPR; bits set for records: 1 2 ...". Lines end with LF.
#pragma once

#include <ostream>
#include <string_view>

#include "database/cdx/structural_index.h"

namespace vel::db::cdx {

void WriteListing(StructuralIndex& index, std::string_view table_name, std::ostream& out);

}  // namespace vel::db::cdx
