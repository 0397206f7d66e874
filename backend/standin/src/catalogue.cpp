#include "catalogue.h"

#include "pg.h"

#include <nlohmann/json.hpp>

const CatalogueColumn* CatalogueTable::column(const QByteArray& name) const {
  for (const auto& c : columns)
    if (c.name == name) return &c;
  return nullptr;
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
  PgResult cols = db.exec(
      "select c.relname, a.attname, format_type(a.atttypid, a.atttypmod), t.typname "
      "from pg_class c join pg_namespace n on n.oid = c.relnamespace "
      "join pg_attribute a on a.attrelid = c.oid join pg_type t on t.oid = a.atttypid "
      "where n.nspname = 'public' and c.relkind in ('r', 'v', 'p') and a.attnum > 0 "
      "and not a.attisdropped order by c.relname, a.attnum");
  if (!cols.ok) return std::nullopt;
  for (const auto& row : cols.rows) {
    auto& table = out.tables[*row[0]];
    table.name = *row[0];
    table.columns.append({*row[1], *row[2], *row[3]});
  }
  PgResult keys = db.exec(
      "select c.relname, a.attname, con.contype from pg_constraint con "
      "join pg_class c on c.oid = con.conrelid join pg_namespace n on n.oid = c.relnamespace "
      "cross join lateral unnest(con.conkey) with ordinality as k(attnum, ord) "
      "join pg_attribute a on a.attrelid = c.oid and a.attnum = k.attnum "
      "where n.nspname = 'public' and (con.contype = 'p' or (con.contype = 'f' and "
      "con.confrelid in (select oid from pg_class where (relname = 'users' and relnamespace = "
      "'auth'::regnamespace) or (relname = 'profiles' and relnamespace = 'public'::regnamespace)))) "
      "order by c.relname, con.contype, k.ord");
  if (!keys.ok) return std::nullopt;
  for (const auto& row : keys.rows) {
    auto it = out.tables.find(*row[0]);
    if (it == out.tables.end()) continue;
    if (*row[2] == "p")
      it->primaryKey.append(*row[1]);
    else if (!it->userColumns.contains(*row[1]))
      it->userColumns.append(*row[1]);
  }
  PgResult fns = db.exec(
      "select p.proname, p.proretset, coalesce(array_to_json(p.proargnames)::text, '[]'), "
      "coalesce((select json_agg(format_type(t, null) order by o)::text "
      "from unnest(p.proargtypes::oid[]) with ordinality as a(t, o)), '[]') "
      "from pg_proc p join pg_namespace n on n.oid = p.pronamespace "
      "where n.nspname = 'public' and p.prokind = 'f' and p.prorettype <> 'trigger'::regtype");
  if (!fns.ok) return std::nullopt;
  for (const auto& row : fns.rows) {
    CatalogueFunction f;
    f.name = *row[0];
    f.returnsSet = *row[1] == "t";
    const auto names = nlohmann::json::parse(row[2]->toStdString(), nullptr, false);
    const auto types = nlohmann::json::parse(row[3]->toStdString(), nullptr, false);
    if (!names.is_array() || !types.is_array()) continue;
    for (size_t i = 0; i < types.size(); ++i) {
      const std::string n = i < names.size() && names[i].is_string() ? names[i].get<std::string>() : "";
      f.arguments.append({QByteArray::fromStdString(n), QByteArray::fromStdString(types[i].get<std::string>())});
    }
    // Overloads are not exposed: the first definition wins.
    if (!out.functions.contains(f.name)) out.functions.insert(f.name, f);
  }
  return out;
}
