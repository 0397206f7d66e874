/*
 * Reads the public schema's system catalogues into a Catalogue in steps: columns, then primary
 * keys, row-security flags with read policies, and last the functions. Only the column query
 * creates tables. The later steps attach to tables it found and skip rows that name any other
 * relation. readCondition turns the stored policies into one SQL condition per role, and the
 * lookups return null for names the database did not report.
 */
#include "catalogue.h"

#include "pg.h"

#include <nlohmann/json.hpp>

const CatalogueColumn* CatalogueTable::column(const QByteArray& name) const {
  for (const auto& c : columns)
    if (c.name == name) return &c;
  return nullptr;
}

// Example: permissive policies A and B plus restrictive C that apply to the role give ((A) or (B))
// and (C). Policies whose role list names only other roles are skipped.
QByteArray CatalogueTable::readCondition(const QByteArray& role) const {
  // Without row security every row is readable.
  if (!rowSecurity) return "true";
  QList<QByteArray> permissive, restrictive;
  for (const auto& p : readPolicies) {
    if (!p.roles.isEmpty() && !p.roles.contains(role)) continue;
    (p.permissive ? permissive : restrictive).append("(" + p.condition + ")");
  }
  // With row security on and no permissive policy for the role, no row is readable, whatever
  // restrictive policies apply.
  if (permissive.isEmpty()) return "false";
  QByteArray out = "(" + permissive.join(" or ") + ")";
  for (const auto& r : restrictive) out += " and " + r;
  return out;
}

const CatalogueTable* Catalogue::table(const QByteArray& name) const {
  auto it = tables.constFind(name);
  return it == tables.constEnd() ? nullptr : &*it;
}

const CatalogueFunction* Catalogue::function(const QByteArray& name) const {
  auto it = functions.constFind(name);
  return it == functions.constEnd() ? nullptr : &*it;
}

std::optional<Catalogue> loadCatalogue(PgConnection& db) {
  Catalogue out;
  // Ordering by relname and attnum appends each table's columns in declared order, and dropped and
  // system columns are excluded.
  PgResult cols = db.exec(
      "select c.relname, a.attname, format_type(a.atttypid, a.atttypmod), t.typname "
      "from pg_class c join pg_namespace n on n.oid = c.relnamespace "
      "join pg_attribute a on a.attrelid = c.oid join pg_type t on t.oid = a.atttypid "
      "where n.nspname = 'public' and c.relkind in ('r', 'v', 'p') and a.attnum > 0 "
      "and not a.attisdropped order by c.relname, a.attnum");
  if (!cols.ok) return std::nullopt;
  for (const auto& row : cols.rows) {
    // operator[] creates the table at its first column row.
    auto& table = out.tables[*row[0]];
    table.name = *row[0];
    table.columns.append({*row[1], *row[2], *row[3]});
  }
  // With ordinality keeps a composite key in the order the key declares, not in attribute order.
  PgResult keys = db.exec(
      "select c.relname, a.attname from pg_constraint con "
      "join pg_class c on c.oid = con.conrelid join pg_namespace n on n.oid = c.relnamespace "
      "cross join lateral unnest(con.conkey) with ordinality as k(attnum, ord) "
      "join pg_attribute a on a.attrelid = c.oid and a.attnum = k.attnum "
      "where n.nspname = 'public' and con.contype = 'p' order by c.relname, k.ord");
  if (!keys.ok) return std::nullopt;
  for (const auto& row : keys.rows) {
    auto it = out.tables.find(*row[0]);
    if (it != out.tables.end()) it->primaryKey.append(*row[1]);
  }
  PgResult security = db.exec(
      "select c.relname, c.relrowsecurity from pg_class c join pg_namespace n on n.oid = c.relnamespace "
      "where n.nspname = 'public' and c.relkind in ('r', 'p')");
  // Roles arrive as JSON array text, or '[]' when none of the policy's roles is found in pg_roles,
  // and such a policy then applies to every role.
  PgResult policies = db.exec(
      "select c.relname, p.polpermissive, pg_get_expr(p.polqual, p.polrelid), "
      "coalesce((select json_agg(r.rolname)::text from pg_roles r where r.oid = any(p.polroles)), '[]') "
      "from pg_policy p join pg_class c on c.oid = p.polrelid join pg_namespace n on n.oid = c.relnamespace "
      "where n.nspname = 'public' and p.polcmd in ('r', '*') and p.polqual is not null");
  // A failure in either query discards the whole catalogue.
  if (!security.ok || !policies.ok) return std::nullopt;
  for (const auto& row : security.rows) {
    auto it = out.tables.find(*row[0]);
    // Views are not in this query, so they keep rowSecurity false and read without conditions.
    if (it != out.tables.end()) it->rowSecurity = *row[1] == "t";
  }
  for (const auto& row : policies.rows) {
    auto it = out.tables.find(*row[0]);
    if (it == out.tables.end()) continue;
    CataloguePolicy policy{*row[1] == "t", *row[2], {}};
    for (const auto& role : nlohmann::json::parse(row[3]->toStdString(), nullptr, false))
      if (role.is_string()) policy.roles.append(QByteArray::fromStdString(role.get<std::string>()));
    it->readPolicies.append(policy);
  }
  // Procedures, aggregates and trigger functions are excluded. Names and input types come as JSON
  // arrays in argument order.
  PgResult fns = db.exec(
      "select p.proname, p.proretset, coalesce(array_to_json(p.proargnames)::text, '[]'), "
      "coalesce((select json_agg(format_type(t, null) order by o)::text "
      "from unnest(p.proargtypes::oid[]) with ordinality as a(t, o)), '[]') "
      "from pg_proc p join pg_namespace n on n.oid = p.pronamespace "
      "where n.nspname = 'public' and p.prokind = 'f' and p.prorettype <> 'trigger'::regtype");
  if (!fns.ok) return std::nullopt;
  // The query has no order by, so which overload comes first follows the order the rows arrive in.
  for (const auto& row : fns.rows) {
    CatalogueFunction f;
    f.name = *row[0];
    f.returnsSet = *row[1] == "t";
    const auto names = nlohmann::json::parse(row[2]->toStdString(), nullptr, false);
    const auto types = nlohmann::json::parse(row[3]->toStdString(), nullptr, false);
    // A function whose arrays do not parse is left out.
    if (!names.is_array() || !types.is_array()) continue;
    for (size_t i = 0; i < types.size(); ++i) {
      // Unnamed arguments, and those past the end of the name array, get an empty name.
      const std::string n = i < names.size() && names[i].is_string() ? names[i].get<std::string>() : "";
      f.arguments.append({QByteArray::fromStdString(n), QByteArray::fromStdString(types[i].get<std::string>())});
    }
    // Overloads are not exposed: the first definition wins.
    if (!out.functions.contains(f.name)) out.functions.insert(f.name, f);
  }
  return out;
}
