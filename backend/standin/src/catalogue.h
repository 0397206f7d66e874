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

struct CatalogueTable {
  QByteArray name;
  QList<CatalogueColumn> columns;
  QList<QByteArray> primaryKey;
  // Columns naming a user (foreign keys to the users or profiles table): the users a deleted
  // row concerned.
  QList<QByteArray> userColumns;

  const CatalogueColumn* column(const QByteArray& name) const;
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
