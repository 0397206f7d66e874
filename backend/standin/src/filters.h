#pragma once
// The row-filter language of the REST interface: "col=op.value" query parameters and the
// logic trees of or=(...) / and=(...), turned into SQL whose values are all parameters.

#include <QByteArray>
#include <QList>
#include <expected>
#include <vector>

#include "pg.h"

struct CatalogueTable;

struct FilterError {
  QByteArray message;
  QByteArray details;
};

struct FilterNode {
  enum Kind { Leaf, And, Or };
  Kind kind = Leaf;
  bool negate = false;
  // Leaf only.
  QByteArray column;
  QByteArray op;
  QByteArray value;
  QList<QByteArray> list;  // values of in.(...)
  std::vector<FilterNode> children;
};

// `column=value` of the query string, e.g. ("status", "not.in.(done,\"a,b\")").
std::expected<FilterNode, FilterError> parseColumnFilter(const QByteArray& column, const QByteArray& value);

// The deepest nesting of parentheses a logic tree may have.
inline constexpr int kMaxFilterDepth = 32;

// The value of or=/and= (kind Or or And), e.g. "(a.eq.1,and(b.gt.2,c.is.null))".
std::expected<FilterNode, FilterError> parseLogicTree(FilterNode::Kind kind, bool negate,
                                                      const QByteArray& value);

// SQL for the node over `table`'s columns, appending the values to `params`.
std::expected<QByteArray, FilterError> compileFilter(const FilterNode& node, const CatalogueTable& table,
                                                     PgParams& params);

struct OrderTerm {
  QByteArray column;
  bool descending = false;
  int nulls = 0;  // 0 default, 1 first, 2 last
};
std::expected<QList<OrderTerm>, FilterError> parseOrder(const QByteArray& value);

// A comma list with double-quoted items ("a,b" stays one item; backslash escapes in quotes)
// and nested (...) and {...} kept whole.
QList<QByteArray> splitTopLevel(const QByteArray& text);
QByteArray unquote(const QByteArray& text);
