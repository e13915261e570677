// The functions of the dialect.
//
// Each is known by its full name and by any abbreviation of four letters or more (ALLT,
// SUBS, DTOC, ...), case-insensitive. IIF is evaluated by the evaluator itself, which
// evaluates only the chosen branch; every other function takes its evaluated arguments.
#pragma once

#include <span>
#include <string_view>

#include "database/sql/datum.h"
#include "database/sql/evaluator.h"

namespace vel::db::sql {

enum class Function {
  kDate,
  kDateTime,
  kDtos,
  kDtoc,
  kTrim,
  kRtrim,
  kLtrim,
  kAlltrim,
  kStr,
  kVal,
  kUpper,
  kLower,
  kSubstr,
  kLeft,
  kRight,
  kLen,
  kEmpty,
  kIif,
  kNvl,
  kYear,
  kMonth,
  kDay,
  kIsNull,
};

struct FunctionInfo {
  Function id;
  const char* name;
  int min_arguments;
  int max_arguments;
};

// The function called `name` (full or abbreviated), or null.
const FunctionInfo* FindFunction(std::string_view name);
const FunctionInfo& InfoOf(Function id);

// Calls a function other than IIF on its evaluated arguments.
Datum CallFunction(Function id, std::span<const Datum> arguments, EvalContext& context);

}  // namespace vel::db::sql
