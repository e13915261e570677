// The engine's failures, worded as the desk database's own engine words them, so that an
// administrator reading a log or an export's error element recognises them.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace vel::db::sql {

// The kind of every engine failure: what the desk database's provider raises through ADO.
inline constexpr const char* kEngineErrorKind = "EOleException";

inline constexpr const char* kSyntaxError = "Syntax error.";
inline constexpr const char* kTypeMismatch = "Operator/operand type mismatch.";
inline constexpr const char* kDataTypeMismatch = "Data type mismatch.";
inline constexpr const char* kInvalidArgument =
    "Function argument value, type, or count is invalid.";
inline constexpr const char* kInvalidDate = "Date/Datetime evaluated to an invalid value.";
inline constexpr const char* kDivisionByZero = "Division by zero.";
inline constexpr const char* kNumericOverflow = "Numeric overflow. Data was lost.";
inline constexpr const char* kTooComplex = "Expression is too complex.";
inline constexpr const char* kStringTooLong = "String is too long to fit.";
inline constexpr const char* kWhereInvalid = "SQL: WHERE clause is invalid.";
inline constexpr const char* kOrderByInvalid = "SQL: ORDER BY clause is invalid.";
inline constexpr const char* kTooFewValues = "Must specify additional parameters.";
inline constexpr const char* kTooManyValues = "Too many arguments.";

// Texts never grow beyond this (the desk engine's own limit), so that no statement can make
// the service allocate without bound.
inline constexpr std::size_t kMaxTextLength = 16'777'184;

[[noreturn]] inline void Fail(const std::string& message) {
  throw Error(message, kEngineErrorKind);
}

inline std::string ColumnNotFound(std::string_view name) {
  return "SQL: Column '" + std::string(name) + "' is not found.";
}
inline std::string FunctionNotFound(std::string_view name) {
  return "Function '" + std::string(name) + "' is not found.";
}
inline std::string FileNotFound(std::string_view table) {
  return "File '" + std::string(table) + ".dbf' does not exist.";
}
inline std::string NullNotAccepted(std::string_view field) {
  return "Field " + std::string(field) + " does not accept null values.";
}

}  // namespace vel::db::sql
