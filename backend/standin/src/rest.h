#pragma once
// The REST interface over the tables of the schema "public" and its functions (rpc/<name>),
// in the query language and with the headers of the hosted service.

#include "auth.h"
#include "http.h"

struct BackendContext;

class Rest {
 public:
  explicit Rest(BackendContext& ctx) : _ctx(ctx) {}
  // `subPath` follows /rest/v1/: a table name or "rpc/<function>".
  HttpResponse handle(const HttpRequest& request, const QByteArray& subPath, const Caller& caller);

 private:
  HttpResponse table(const HttpRequest& request, const QByteArray& name, const Caller& caller);
  HttpResponse rpc(const HttpRequest& request, const QByteArray& name, const Caller& caller);
  BackendContext& _ctx;
};

// {"code","details","hint","message"} with the status the hosted service gives.
HttpResponse restError(int status, const QByteArray& code, const QByteArray& message,
                       const QByteArray& details = {}, const QByteArray& hint = {});
