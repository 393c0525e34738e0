#include "shell/scheme_response.hpp"

#include <utility>

#include <gio/gio.h>
#include <libsoup/soup.h>

namespace kelo {
namespace {

void delete_bytes(gpointer bytes) {
  delete static_cast<Bytes*>(bytes);
}

// The stream reads the body in place; it frees the bytes when WebKit is done with it.
GObjectPtr<GInputStream> body_stream(Bytes body) {
  auto* owned = new Bytes(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(), delete_bytes, owned);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  return stream;
}

}  // namespace

GObjectPtr<WebKitURISchemeResponse> make_scheme_response(ipc::Answer answer) {
  const auto length = static_cast<gint64>(answer.body.size());
  const GObjectPtr<GInputStream> stream = body_stream(std::move(answer.body));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), length));

  // A null reason phrase lets WebKit use the standard one for the status.
  webkit_uri_scheme_response_set_status(response.get(), answer.status, nullptr);
  if (!answer.content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The page reads the type from the headers: set_content_type alone does not show there once
  // headers of our own are set.
  if (!answer.content_type.empty()) {
    soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  }
  for (const ipc::Header& header : answer.headers) {
    soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
  }
  // The response takes ownership of the headers.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  return response;
}

}  // namespace kelo
