/*
 * Fetches the manifest from the update host and accepts it only once every stage has passed. The
 * stages run in order: the URL rule, a 2xx status, a body capped at kManifestReadLimit, decoding,
 * checkManifest against this build's host and version, then signature verification with the
 * built-in key. The first failing stage returns its error and no manifest.
 */
#include <chrono>
#include <string>

#include <torvanel/build_config.h>

#include "common/http/http_client.h"
#include "common/product.h"
#include "updater/manifest.h"
#include "updater/messages.h"
#include "updater/signature.h"
#include "updater/update_steps.h"

namespace torvanel::updater {
namespace {

constexpr std::chrono::seconds kManifestTimeLimit{12};

// Reads at most kManifestReadLimit bytes of the body; the rest is never fetched.
Result<std::string> readLimitedBody(http::Exchange& exchange) {
  std::string body;
  bool full = false;
  const Status read = exchange.readBody([&](std::string_view piece) -> Status {
    // As soon as a piece fills the remaining room, the callback returns an error that ends the
    // read.
    const std::size_t room = kManifestReadLimit - body.size();
    body.append(piece.substr(0, room));
    if (piece.size() >= room) {
      full = true;
      return Error("Limit erreicht");
    }
    return {};
  });
  // The limit error, marked by full, is not reported, so a body that reaches the limit is kept cut
  // at it and handed to decoding.
  if (!read && !full) return read.error();
  return body;
}

}  // namespace

Result<Manifest> fetchManifest(std::string_view manifestUrl) {
  if (Status url = validUpdateUrl(manifestUrl, build::kUpdateHost); !url) return url.error();
  http::Request request;
  request.url = manifestUrl;
  request.headers.push_back({"Accept", "application/json"});
  request.userAgent = product::kUpdaterUserAgent;
  request.timeLimit = kManifestTimeLimit;
  Result<http::Exchange> exchange = http::Exchange::open(request);
  if (!exchange) return exchange.error();
  const int status = exchange->response().status;
  if (status < 200 || status > 299) return Error(std::string(text::kServerStatus) + std::to_string(status));
  Result<std::string> body = readLimitedBody(*exchange);
  if (!body) return body.error();

  Result<Manifest> manifest = decodeManifest(*body);
  if (!manifest) return Error::wrap(text::kManifestInvalid, manifest.error());
  if (Status checked = checkManifest(*manifest, build::kUpdateHost, product::kVersion); !checked) {
    return checked.error();
  }
  if (Status signature = verifyManifestSignature(*manifest, build::kUpdatePublicKey, build::kUpdateKeyId); !signature) {
    return signature.error();
  }
  return manifest;
}

}  // namespace torvanel::updater
