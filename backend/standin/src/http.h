#pragma once
// What the handlers see of a request and give back.

#include <QByteArray>
#include <QList>
#include <QPair>

struct HttpRequest {
  QByteArray method;  // "GET", "POST", ...
  QByteArray path;    // decoded path
  QList<QPair<QByteArray, QByteArray>> query;    // decoded, in order
  QList<QPair<QByteArray, QByteArray>> headers;  // names in lower case
  QByteArray body;
  QByteArray peer;  // the client's address

  QByteArray header(const QByteArray& lowerName) const;
  QList<QByteArray> headerValues(const QByteArray& lowerName) const;  // comma lists split
  QByteArray queryValue(const QByteArray& key) const;
  bool hasQuery(const QByteArray& key) const;
};

struct HttpResponse {
  int status = 200;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;

  static HttpResponse json(int status, const QByteArray& body);
  static HttpResponse empty(int status);
};

// Splits a raw query string at '&' and '=' and percent-decodes each part ('+' is a blank, as
// in form encoding; a literal '+' arrives as %2B).
QList<QPair<QByteArray, QByteArray>> parseQueryString(const QByteArray& raw);
