/*
 * Executes one statement against a table obtained from options.open. A select binds its list, then
 * WHERE, then ORDER BY, and scans once. The scan keeps the matching record numbers, a copy of
 * their bytes within a budget, and flat sort keys. These are stable-sorted and handed to a
 * SelectResult. UPDATE and DELETE scan for matches, lock all of them, then re-read and re-test
 * each before writing it. INSERT binds its values against no fields and appends one record.
 */
#include "database/sql/executor.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <numeric>

#include "core/cp1251.h"
#include "core/text.h"
#include "database/sql/binder.h"
#include "database/sql/condition.h"
#include "database/sql/errors.h"
#include "database/sql/evaluator.h"
#include "database/sql/lexer.h"
#include "database/sql/operators.h"
#include "database/sql/parser.h"
#include "database/sql/select_result.h"
#include "database/sql/table_row.h"

namespace vel::db::sql {

namespace {

// Bytes of records read at once while scanning.
constexpr std::size_t kScanBytes = 256 * 1024;

// Calls visit(record number, record bytes) for every record that is not deleted.
template <class Visit>
void Scan(Table& table, Visit&& visit) {
  const std::uint32_t count = table.record_count();
  const std::size_t length = table.record_length();
  // A 300-byte record gives 262144 / 300 = 873 records per read; a record longer than kScanBytes
  // still gets one per read.
  const auto step = static_cast<std::uint32_t>(std::max<std::size_t>(1, kScanBytes / length));
  std::vector<std::byte> buffer;
  for (std::uint32_t first = 0; first < count;) {
    const std::uint32_t n = std::min(step, count - first);
    table.ReadRecords(first, n, buffer);
    for (std::uint32_t i = 0; i < n; ++i) {
      // Record i of the batch starts at i * length in the buffer that ReadRecords filled.
      const std::span<const std::byte> record(buffer.data() + static_cast<std::size_t>(i) * length,
                                              length);
      if (!table.IsDeleted(record)) visit(first + i, record);
    }
    first += n;
  }
}

std::string LowerName(std::string_view name) { return cp1251::Lower(name); }

// Names that occur more than once get _a, _b, ... in order of their columns.
void MakeNamesUnique(std::vector<ResultColumn>& columns) {
  std::map<std::string, int> count;
  for (const auto& c : columns) ++count[c.name];
  std::map<std::string, int> seen;
  for (auto& c : columns) {
    // A name that occurs once keeps its name. Three columns named id become id_a, id_b and id_c.
    if (count[c.name] < 2) continue;
    const int n = seen[c.name]++;
    c.name += "_";
    // Past 26 a second letter is added: n = 26 gives _aa, n = 27 gives _ab, and n = 52 gives _ba.
    if (n >= 26) c.name += static_cast<char>('a' + n / 26 - 1);
    c.name += static_cast<char>('a' + n % 26);
  }
}

// A sort key of one row, compact: texts live in one shared buffer.
struct Key {
  // Numeric keys keep the double's exact bits, so Get returns the same value and nothing is lost
  // to conversion.
  std::int64_t bits = 0;  // integer, days, ms, currency, logical, or a double's bits
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
  ValueKind kind = ValueKind::kNull;
};

class KeyStore {
 public:
  void Add(const Datum& d) {
    Key key;
    key.kind = d.kind;
    switch (d.kind) {
      case ValueKind::kNumeric:
        key.bits = std::bit_cast<std::int64_t>(d.number);
        break;
      case ValueKind::kLogical:
        key.bits = d.logical ? 1 : 0;
        break;
      case ValueKind::kCharacter:
        // Each text is appended to text_, and only its offset and length are stored. This avoids
        // one allocation per key.
        key.offset = text_.size();
        key.length = static_cast<std::uint32_t>(d.text.size());
        text_.append(d.text);
        break;
      default:
        key.bits = d.integer;
        break;
    }
    keys_.push_back(key);
  }

  // Texts are views into text_; a later Add may reallocate it, so keys are read only after the
  // scan has finished adding.
  Datum Get(std::size_t i) const {
    const Key& key = keys_[i];
    Datum d;
    d.kind = key.kind;
    switch (key.kind) {
      case ValueKind::kNumeric:
        d.number = std::bit_cast<double>(key.bits);
        break;
      case ValueKind::kLogical:
        d.logical = key.bits != 0;
        break;
      case ValueKind::kCharacter:
        d.text = std::string_view(text_).substr(key.offset, key.length);
        break;
      default:
        d.integer = key.bits;
        break;
    }
    return d;
  }

 private:
  std::vector<Key> keys_;
  std::string text_;
};

struct SortTerm {
  // When field is 0 or more the value is read straight from the row; otherwise expr is evaluated.
  int field = -1;
  const Expr* expr = nullptr;
  bool descending = false;
};

Datum ColumnDatum(int field, const Expr* expr, TableRow& row, EvalContext& context) {
  if (field >= 0) return row.Field(static_cast<std::size_t>(field), *context.scratch);
  return Evaluate(*expr, context);
}

// The select list: its columns with their result names, and the expressions they own.
struct SelectList {
  std::vector<ResultColumn> columns;
  std::vector<ExprPtr> owned;
};

SelectList BindColumns(Statement& s, const Table& table, const BindScope& scope) {
  SelectList list;
  for (auto& item : s.items) {
    if (item.star) {
      // A star adds every field of the table in table order, named by its lowered field name.
      for (std::size_t i = 0; i < table.fields().size(); ++i) {
        list.columns.push_back({LowerName(table.fields()[i].name), static_cast<int>(i), nullptr});
      }
      continue;
    }
    Bind(*item.expr, scope);
    ResultColumn column;
    if (item.expr->kind == ExprKind::kField) {
      column.field = item.expr->index;
      column.name = LowerName(table.fields()[static_cast<std::size_t>(column.field)].name);
    } else {
      column.expr = item.expr.get();
      // The number is the 1-based position among all columns so far, including those a star added:
      // SELECT *, a+1 over three fields gives exp_4.
      column.name = "exp_" + ToDecimal(static_cast<std::int64_t>(list.columns.size()) + 1);
    }
    if (!item.alias.empty()) column.name = LowerName(item.alias);
    // Moving the unique_ptr leaves its node in place, so column.expr stays valid while list.owned
    // lives.
    list.owned.push_back(std::move(item.expr));
    list.columns.push_back(std::move(column));
  }
  MakeNamesUnique(list.columns);
  return list;
}

// ORDER BY: a column's position, a column's result name, or any expression over the table.
std::vector<SortTerm> BindOrder(Statement& s, SelectList& list, const BindScope& scope) {
  std::vector<SortTerm> terms;
  for (auto& item : s.order) {
    SortTerm term;
    term.descending = item.descending;
    const Expr& e = *item.expr;
    const ResultColumn* column = nullptr;
    if (e.kind == ExprKind::kConstant) {
      // ORDER BY 2: the second column of the result.
      if (e.constant.kind != ValueKind::kInteger || e.constant.integer < 1 ||
          e.constant.integer > static_cast<std::int64_t>(list.columns.size())) {
        Fail(kOrderByInvalid);
      }
      // ORDER BY 0, ORDER BY 2.5 and a position past the last column all fail before anything is
      // scanned.
      column = &list.columns[static_cast<std::size_t>(e.constant.integer - 1)];
    } else if (e.kind == ExprKind::kField && e.qualifier.empty()) {
      for (const auto& c : list.columns) {
        // Matches result names after MakeNamesUnique has renamed them, so a duplicated name is
        // found only with its suffix, such as id_b.
        if (NameIs(c.name, e.name)) {
          column = &c;
          break;
        }
      }
    }
    if (column != nullptr) {
      term.field = column->field;
      term.expr = column->expr;
    } else {
      // A term that names no result column is bound against the table itself; an unknown name
      // fails here with ColumnNotFound.
      Bind(*item.expr, scope);
      if (item.expr->kind == ExprKind::kField) {
        term.field = item.expr->index;
      } else {
        term.expr = item.expr.get();
      }
      list.owned.push_back(std::move(item.expr));
    }
    terms.push_back(term);
  }
  return terms;
}

// What the scan of a select keeps: the matching records in table order, a copy of their bytes
// while it stays within the budget, and their sort keys (terms per record, in order).
struct Matches {
  std::vector<std::uint32_t> records;
  std::vector<std::byte> snapshot;
  bool snapshot_kept = true;
  KeyStore keys;
};

Matches ScanMatches(Table& table, const Expr* where, const SelectList& list,
                    const std::vector<SortTerm>& terms, const ExecuteOptions& options) {
  std::vector<const Expr*> computed;
  for (const auto& column : list.columns) {
    // Constants are skipped because binding has already folded them and they cannot fail on a row.
    if (column.expr != nullptr && column.expr->kind != ExprKind::kConstant) {
      computed.push_back(column.expr);
    }
  }
  TableRow row(table);
  Scratch scratch;
  Condition condition(where, table.fields(), row, scratch, options.now);
  EvalContext context{&row, &scratch, options.now};
  Matches m;
  Scan(table, [&](std::uint32_t index, std::span<const std::byte> record) {
    row.SetRecord(record);
    // The scratch is reset before the condition runs, because Holds evaluates into the same
    // scratch that the keys and columns use.
    scratch.Reset();
    if (!condition.Holds()) return;
    m.records.push_back(index);
    if (m.snapshot_kept) {
      // Once the budget would be passed, the whole copy is dropped and never restarted, so either
      // every match is copied or none is. For example, with a budget of 1000 and 300-byte records,
      // the fourth match drops the copy.
      if (m.snapshot.size() + record.size() > options.snapshot_budget) {
        m.snapshot_kept = false;
        std::vector<std::byte>().swap(m.snapshot);
      } else {
        m.snapshot.insert(m.snapshot.end(), record.begin(), record.end());
      }
    }
    // Keys are laid out as all the terms of the first match, then all those of the next: term t of
    // match k sits at k * n + t.
    for (const auto& term : terms) m.keys.Add(ColumnDatum(term.field, term.expr, row, context));
    // The columns are worked out again when they are read; evaluating them here makes a
    // statement whose list fails on some row fail as a whole, now.
    for (const Expr* expr : computed) Evaluate(*expr, context);
  });
  return m;
}

// Puts the records (and their copied bytes) in ORDER BY order; equal keys keep table order.
void SortMatches(Matches& m, const std::vector<SortTerm>& terms, std::size_t record_length) {
  if (terms.empty() || m.records.size() < 2) return;
  std::vector<std::uint32_t> order(m.records.size());
  // The sort permutes positions in m.records, not record numbers, so the same permutation can also
  // reorder the snapshot.
  std::iota(order.begin(), order.end(), 0u);
  const std::size_t n = terms.size();
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    for (std::size_t t = 0; t < n; ++t) {
      const int c = OrderCompare(m.keys.Get(a * n + t), m.keys.Get(b * n + t));
      // A descending term reverses the comparison. Equal keys move on to the next term, and a full
      // tie returns false, which keeps table order.
      if (c != 0) return terms[t].descending ? c > 0 : c < 0;
    }
    return false;
  });
  std::vector<std::uint32_t> sorted(m.records.size());
  for (std::size_t i = 0; i < order.size(); ++i) sorted[i] = m.records[order[i]];
  m.records.swap(sorted);
  if (m.snapshot_kept && !m.snapshot.empty()) {
    std::vector<std::byte> moved(m.snapshot.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      // The snapshot holds match i at i * record_length, in the same order as records, so slot i
      // is filled from the match's old slot.
      std::memcpy(moved.data() + i * record_length, m.snapshot.data() + order[i] * record_length,
                  record_length);
    }
    m.snapshot.swap(moved);
  }
}

Outcome RunSelect(Statement& s, const ExecuteOptions& options) {
  std::unique_ptr<Table> table = options.open(s.table.name, false);
  const BindScope scope{s.table.name, s.table.alias, &table->fields(), options.now};
  // The columns are bound before ORDER BY, because BindOrder resolves positions and result names
  // against the finished list.
  SelectList list = BindColumns(s, *table, scope);
  if (s.where) Bind(*s.where, scope);
  const std::vector<SortTerm> terms = BindOrder(s, list, scope);
  Matches matches = ScanMatches(*table, s.where.get(), list, terms, options);
  SortMatches(matches, terms, table->record_length());
  Outcome outcome;
  outcome.rows = std::make_unique<SelectResult>(std::move(table), std::move(list.owned),
                                                std::move(list.columns), std::move(matches.records),
                                                std::move(matches.snapshot), options.now);
  return outcome;
}

std::size_t FieldOf(const Table& table, std::string_view name) {
  const int index = FindFieldIndex(table.fields(), name);
  // The reported name is upper-cased before it goes into the error text.
  if (index < 0) Fail(ColumnNotFound(cp1251::Upper(name)));
  return static_cast<std::size_t>(index);
}

// UPDATE and DELETE: the matching records are locked as the desk program locks them, all of
// them before the first write, so that a record the desk holds fails the statement with
// nothing written; then each is re-read and re-checked under its lock just before `change`
// writes it (the desk may have changed it since the scan).
template <class Change>
std::int64_t ChangeMatching(Table& table, const Expr* where, DateTime now, Change&& change) {
  TableRow row(table);
  Scratch scratch;
  Condition condition(where, table.fields(), row, scratch, now);
  std::vector<std::uint32_t> matching;
  Scan(table, [&](std::uint32_t index, std::span<const std::byte> record) {
    row.SetRecord(record);
    scratch.Reset();
    if (condition.Holds()) matching.push_back(index);
  });
  // Every match is locked before any write, and the handle is kept until the call returns.
  const dbf::LockHandle locks = table.LockRecords(matching);
  std::int64_t changed = 0;
  std::vector<std::byte> fresh;
  for (const std::uint32_t index : matching) {
    table.ReadRecords(index, 1, fresh);
    // A record deleted since the scan is skipped, and so is one that no longer satisfies the
    // clause. Neither counts in changed.
    if (table.IsDeleted(fresh)) continue;
    row.SetRecord(fresh);
    scratch.Reset();
    if (!condition.Holds()) continue;
    change(index, row, scratch);
    ++changed;
  }
  return changed;
}

Outcome RunUpdate(Statement& s, const ExecuteOptions& options) {
  std::unique_ptr<Table> table = options.open(s.table.name, true);
  const BindScope scope{s.table.name, s.table.alias, &table->fields(), options.now};
  std::vector<std::size_t> targets;
  for (auto& assignment : s.assignments) {
    targets.push_back(FieldOf(*table, assignment.field));
    Bind(*assignment.value, scope);
  }
  if (s.where) Bind(*s.where, scope);
  Outcome outcome;
  outcome.changed = ChangeMatching(
      *table, s.where.get(), options.now,
      [&](std::uint32_t index, TableRow& row, Scratch& scratch) {
        EvalContext context{&row, &scratch, options.now};
        std::vector<std::pair<std::size_t, Value>> values;
        for (std::size_t i = 0; i < targets.size(); ++i) {
          // All assignments are evaluated from the re-read record before UpdateRecord writes it,
          // so SET a = b, b = a reads both old values. ValueOf copies texts that view fresh or
          // scratch.
          values.emplace_back(targets[i], ValueOf(Evaluate(*s.assignments[i].value, context)));
        }
        table->UpdateRecord(index, values);
      });
  return outcome;
}

Outcome RunDelete(Statement& s, const ExecuteOptions& options) {
  std::unique_ptr<Table> table = options.open(s.table.name, true);
  const BindScope scope{s.table.name, s.table.alias, &table->fields(), options.now};
  if (s.where) Bind(*s.where, scope);
  Outcome outcome;
  outcome.changed =
      ChangeMatching(*table, s.where.get(), options.now,
                     [&](std::uint32_t index, TableRow&, Scratch&) { table->DeleteRecord(index); });
  return outcome;
}

Outcome RunInsert(Statement& s, const ExecuteOptions& options) {
  std::unique_ptr<Table> table = options.open(s.table.name, true);
  std::vector<std::size_t> targets;
  if (s.columns.empty()) {
    // With no column list, the values fill every field in table order.
    for (std::size_t i = 0; i < table->fields().size(); ++i) targets.push_back(i);
  } else {
    for (const auto& name : s.columns) targets.push_back(FieldOf(*table, name));
  }
  // The count is checked before any value is bound or evaluated, so a mismatch evaluates nothing.
  if (s.values.size() < targets.size()) Fail(kTooFewValues);
  if (s.values.size() > targets.size()) Fail(kTooManyValues);
  // The values of a new record can read no field.
  const std::vector<FieldDescriptor> no_fields;
  // With an empty field list, any field name in a value fails binding with ColumnNotFound.
  const BindScope scope{s.table.name, "", &no_fields, options.now};
  Scratch scratch;
  // The row is null here, just as it is while constants are folded.
  EvalContext context{nullptr, &scratch, options.now};
  std::vector<std::pair<std::size_t, Value>> values;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    Bind(*s.values[i], scope);
    values.emplace_back(targets[i], ValueOf(Evaluate(*s.values[i], context)));
  }
  // The record is appended only after every value has been evaluated, so a value that fails writes
  // nothing.
  table->AppendRecord(values);
  Outcome outcome;
  outcome.changed = 1;
  return outcome;
}

}  // namespace

Outcome Execute(std::string_view statement, const ExecuteOptions& options) {
  Statement s = Parse(statement);
  switch (s.kind) {
    case StatementKind::kSelect:
      return RunSelect(s, options);
    case StatementKind::kUpdate:
      return RunUpdate(s, options);
    case StatementKind::kDelete:
      return RunDelete(s, options);
    case StatementKind::kInsert:
      return RunInsert(s, options);
  }
  // Reached only when the parsed kind matches none of the four cases.
  Fail(kSyntaxError);
}

}  // namespace vel::db::sql
