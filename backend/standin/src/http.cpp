/*
 * Finds request headers and query parameters by a linear scan, builds JSON and empty responses,
 * and decodes a query string into ordered pairs.
 */
#include "http.h"

QByteArray HttpRequest::header(const QByteArray& lowerName) const {
  // The first match wins; a missing header and an empty one both give an empty array.
  for (const auto& [k, v] : headers)
    if (k == lowerName) return v;
  return {};
}

QList<QByteArray> HttpRequest::headerValues(const QByteArray& lowerName) const {
  QList<QByteArray> out;
  for (const auto& [k, v] : headers)
    if (k == lowerName)
      for (const auto& part : v.split(',')) out.append(part.trimmed());
  return out;
}

QByteArray HttpRequest::queryValue(const QByteArray& key) const {
  for (const auto& [k, v] : query)
    if (k == key) return v;
  return {};
}

bool HttpRequest::hasQuery(const QByteArray& key) const {
  for (const auto& [k, v] : query)
    if (k == key) return true;
  return false;
}

HttpResponse HttpResponse::json(int status, const QByteArray& body) {
  HttpResponse r;
  r.status = status;
  r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
  r.body = body;
  return r;
}

HttpResponse HttpResponse::empty(int status) {
  HttpResponse r;
  r.status = status;
  return r;
}

QList<QPair<QByteArray, QByteArray>> parseQueryString(const QByteArray& raw) {
  QList<QPair<QByteArray, QByteArray>> out;
  for (const QByteArray& part : raw.split('&')) {
    // Empty pieces from "&&" or a trailing '&' are skipped; a part with no '=' gets an empty
    // value.
    if (part.isEmpty()) continue;
    const qsizetype eq = part.indexOf('=');
    QByteArray key = eq < 0 ? part : part.left(eq);
    QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
    // '+' becomes a blank before percent-decoding, so an encoded %2B still decodes to '+'.
    key.replace('+', ' ');
    value.replace('+', ' ');
    out.append({QByteArray::fromPercentEncoding(key), QByteArray::fromPercentEncoding(value)});
  }
  return out;
}
