#pragma once
// The tables, columns and functions of the exposed schema, read from the database catalogue.
// Every identifier a request names is checked against it before it reaches SQL.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <optional>

class PgConnection;

struct CatalogueColumn {
  QByteArray name;
  QByteArray sqlType;   // format_type(): "timestamp with time zone"
  QByteArray typeName;  // pg_type.typname: "timestamptz"
};

// A row-level security policy that governs reading (FOR SELECT or FOR ALL).
struct CataloguePolicy {
  bool permissive = true;
  QByteArray condition;    // its USING expression, as the database prints it
  QList<QByteArray> roles; // empty: every role
};

struct CatalogueTable {
  QByteArray name;
  QList<CatalogueColumn> columns;
  QList<QByteArray> primaryKey;
  bool rowSecurity = false;
  QList<CataloguePolicy> readPolicies;

  const CatalogueColumn* column(const QByteArray& name) const;
  // The condition under which `role` may read a row: the table's policies for it combined as
  // the database combines them, over the row's columns by name. Text from the catalogue only.
  QByteArray readCondition(const QByteArray& role) const;
};

struct CatalogueFunction {
  QByteArray name;
  QList<QPair<QByteArray, QByteArray>> arguments;  // name, sql type
  bool returnsSet = false;
};

struct Catalogue {
  QMap<QByteArray, CatalogueTable> tables;
  QMap<QByteArray, CatalogueFunction> functions;

  const CatalogueTable* table(const QByteArray& name) const;
  const CatalogueFunction* function(const QByteArray& name) const;
};

// Reads the catalogue of the schema "public"; nullopt when the database cannot be read.
std::optional<Catalogue> loadCatalogue(PgConnection& db);
