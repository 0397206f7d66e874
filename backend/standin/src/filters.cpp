/*
 * Parses the REST filter syntax into FilterNode trees and compiles them to SQL. A column filter
 * goes straight to parseOperation. An or=/and= value is first checked for nesting depth; then
 * parseTree splits each level with splitTopLevel, recurses into and(...)/or(...) items and passes
 * leaves to parseOperation with their quotes removed. compileFilter walks the tree, checks each
 * leaf column against the table and appends every value to the shared params, so the order of the
 * walk fixes the placeholder numbers.
 */
#include "filters.h"

#include "catalogue.h"

namespace {

FilterError parseError(const QByteArray& details) {
  return {"\"failed to parse filter\"", details};
}

const QList<QByteArray>& operators() {
  static const QList<QByteArray> ops = {"eq", "neq", "gt", "gte", "lt", "lte",
                                        "like", "ilike", "in", "is", "cs"};
  return ops;
}

// "[not.]op.value" after the column name.
std::expected<FilterNode, FilterError> parseOperation(const QByteArray& column, QByteArray rest,
                                                      bool quotedValues) {
  FilterNode node;
  node.column = column;
  // Example: not.in.(done,"a,b") gives negate, op in, and the list done and a,b, because the
  // quoted item stays whole and is then unquoted.
  if (rest.startsWith("not.")) {
    node.negate = true;
    rest = rest.mid(4);
  }
  const qsizetype dot = rest.indexOf('.');
  node.op = dot < 0 ? rest : rest.left(dot);
  // The operator is checked first, so a bare eq reports a missing value, while a bare foo reports
  // an unknown operator.
  if (!operators().contains(node.op)) return std::unexpected(parseError("unknown operator in: " + rest));
  if (dot < 0) return std::unexpected(parseError("missing value in: " + rest));
  // Everything after the first dot is the value, later dots included, and it may be empty: eq.
  // compares with an empty string.
  QByteArray value = rest.mid(dot + 1);
  if (node.op == "in") {
    if (!value.startsWith('(') || !value.endsWith(')'))
      return std::unexpected(parseError("in needs a list in parentheses: " + value));
    const QByteArray inner = value.mid(1, value.size() - 2);
    // in.() gives an empty list, which compileFilter turns into false.
    if (!inner.isEmpty())
      for (const auto& item : splitTopLevel(inner)) node.list.append(unquote(item));
  } else {
    // Plain column filters keep any quotes as written; only items inside logic trees are unquoted.
    node.value = quotedValues ? unquote(value) : value;
  }
  return node;
}

}  // namespace

// Quotes and backslash escapes stay in each item for unquote to remove. Example: a,"b,c",(d,e)
// gives three items, and an empty text gives one empty item.
QList<QByteArray> splitTopLevel(const QByteArray& text) {
  QList<QByteArray> out;
  QByteArray current;
  int depth = 0;
  bool inQuote = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inQuote) {
      current += c;
      if (c == '\\' && i + 1 < text.size()) {
        current += text[++i];
      } else if (c == '"') {
        inQuote = false;
      }
      continue;
    }
    if (c == '"') inQuote = true;
    // Braces hold array and object values: cs.{a,b} is one item.
    if (c == '(' || c == '{') ++depth;
    if (c == ')' || c == '}') --depth;
    if (c == ',' && depth == 0) {
      out.append(current);
      current.clear();
      continue;
    }
    current += c;
  }
  out.append(current);
  return out;
}

// Strips the outer quotes and the backslash before each escaped character, so "a\"b" becomes a"b.
// Text that is not wrapped in quotes is returned unchanged.
QByteArray unquote(const QByteArray& text) {
  if (text.size() < 2 || !text.startsWith('"') || !text.endsWith('"')) return text;
  QByteArray out;
  for (qsizetype i = 1; i < text.size() - 1; ++i) {
    // A backslash just before the closing quote has nothing to escape and is kept.
    if (text[i] == '\\' && i + 1 < text.size() - 1) ++i;
    out += text[i];
  }
  return out;
}

std::expected<FilterNode, FilterError> parseColumnFilter(const QByteArray& column, const QByteArray& value) {
  return parseOperation(column, value, false);
}

namespace {

// The deepest parenthesis nesting outside double quotes, in one pass.
int nestingDepth(const QByteArray& text) {
  int depth = 0;
  int deepest = 0;
  bool inQuote = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inQuote) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inQuote = false;
    } else if (c == '"') {
      inQuote = true;
    } else if (c == '(') {
      // Only parentheses count, so braces in values add no depth.
      deepest = std::max(deepest, ++depth);
    } else if (c == ')') {
      --depth;
    }
  }
  return deepest;
}

std::expected<FilterNode, FilterError> parseTree(FilterNode::Kind kind, bool negate, const QByteArray& value) {
  // At least one character must sit inside the parentheses, so "()" is rejected.
  if (!value.startsWith('(') || !value.endsWith(')') || value.size() < 3)
    return std::unexpected(parseError("a logic tree needs a list in parentheses: " + value));
  FilterNode node;
  node.kind = kind;
  node.negate = negate;
  for (QByteArray item : splitTopLevel(value.mid(1, value.size() - 2))) {
    bool itemNegate = false;
    if (item.startsWith("not.")) {
      itemNegate = true;
      item = item.mid(4);
    }
    if (item.startsWith("and(") || item.startsWith("or(")) {
      const bool isAnd = item.startsWith("and(");
      // Dropping only the keyword leaves the child's text as "(...)", the same form this level
      // takes.
      auto child = parseTree(isAnd ? FilterNode::And : FilterNode::Or, itemNegate, item.mid(isAnd ? 3 : 2));
      if (!child) return child;
      node.children.push_back(std::move(*child));
      continue;
    }
    const qsizetype dot = item.indexOf('.');
    if (dot <= 0) return std::unexpected(parseError("bad condition: " + item));
    // The item's negation goes back in front of the operator, where parseOperation looks for it.
    auto child = parseOperation(item.left(dot), (itemNegate ? "not." : "") + item.mid(dot + 1), true);
    if (!child) return child;
    node.children.push_back(std::move(*child));
  }
  return node;
}

}  // namespace

std::expected<FilterNode, FilterError> parseLogicTree(FilterNode::Kind kind, bool negate,
                                                      const QByteArray& value) {
  // Checked before parsing, so that each level's copy of the text stays bounded.
  if (nestingDepth(value) > kMaxFilterDepth)
    return std::unexpected(FilterError{"\"logic tree nested too deeply\"",
                                       "at most " + QByteArray::number(kMaxFilterDepth) + " levels of parentheses"});
  return parseTree(kind, negate, value);
}

std::expected<QByteArray, FilterError> compileFilter(const FilterNode& node, const CatalogueTable& table,
                                                     PgParams& params) {
  QByteArray sql;
  if (node.kind != FilterNode::Leaf) {
    QList<QByteArray> parts;
    for (const auto& child : node.children) {
      auto part = compileFilter(child, table, params);
      if (!part) return part;
      parts.append(*part);
    }
    sql = "(" + parts.join(node.kind == FilterNode::And ? " and " : " or ") + ")";
  } else {
    if (!table.column(node.column))
      return std::unexpected(FilterError{"column " + table.name + "." + node.column + " does not exist", {}});
    const QByteArray column = quoteIdentifier(node.column);
    // Placeholders are numbered by the size of params after the push, so they continue earlier
    // ones: with two params already there, the first value here becomes $3.
    auto param = [&params](const QByteArray& value) {
      params.emplace_back(value);
      return "$" + QByteArray::number(qsizetype(params.size()));
    };
    if (node.op == "in") {
      if (node.list.isEmpty()) {
        // SQL does not allow an empty in list, and no row matches one.
        sql = "false";
      } else {
        QList<QByteArray> placeholders;
        for (const auto& v : node.list) placeholders.append(param(v));
        sql = column + " in (" + placeholders.join(", ") + ")";
      }
    } else if (node.op == "is") {
      const QByteArray v = node.value.toLower();
      // The keyword is written into the SQL, not passed as a parameter, so only these four are
      // accepted.
      if (v == "null")
        sql = column + " is null";
      else if (v == "true" || v == "false" || v == "unknown")
        sql = column + " is " + v;
      else
        return std::unexpected(parseError("is takes null, true, false or unknown: " + node.value));
    } else if (node.op == "like" || node.op == "ilike") {
      QByteArray pattern = node.value;
      pattern.replace('*', '%');
      sql = column + (node.op == "like" ? " like " : " ilike ") + param(pattern);
    } else if (node.op == "cs") {
      // Contains: an array or json value in its own literal form, e.g. {a,b} or {"k":1}.
      sql = column + " @> " + param(node.value);
    } else {
      static const QList<QPair<QByteArray, QByteArray>> comparisons = {
          {"eq", " = "}, {"neq", " <> "}, {"gt", " > "}, {"gte", " >= "}, {"lt", " < "}, {"lte", " <= "}};
      for (const auto& [name, symbol] : comparisons)
        if (name == node.op) sql = column + symbol + param(node.value);
    }
  }
  // Leaves are not parenthesized, but trees are, so not applies to the whole group.
  return node.negate ? "not " + sql : sql;
}

// Example: name.desc.nullslast,id gives name descending with nulls last, then id with the
// defaults. A later modifier overrides an earlier one, and column names are not checked here.
std::expected<QList<OrderTerm>, FilterError> parseOrder(const QByteArray& value) {
  QList<OrderTerm> out;
  for (const QByteArray& item : value.split(',')) {
    const QList<QByteArray> parts = item.split('.');
    if (parts.isEmpty() || parts[0].isEmpty()) return std::unexpected(parseError("bad order: " + value));
    OrderTerm term;
    term.column = parts[0];
    for (qsizetype i = 1; i < parts.size(); ++i) {
      if (parts[i] == "asc")
        term.descending = false;
      else if (parts[i] == "desc")
        term.descending = true;
      else if (parts[i] == "nullsfirst")
        term.nulls = 1;
      else if (parts[i] == "nullslast")
        term.nulls = 2;
      else
        return std::unexpected(parseError("bad order: " + value));
    }
    out.append(term);
  }
  return out;
}
