#pragma once

#include <memory>

#include <curl/curl.h>

// Owning handles for the libcurl objects the HTTP client makes.
namespace kelo::net::http {

struct EasyFree {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct ShareFree {
  void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};

using EasyHandle = std::unique_ptr<CURL, EasyFree>;
using Slist = std::unique_ptr<curl_slist, SlistFree>;
using ShareHandle = std::unique_ptr<CURLSH, ShareFree>;

// Appends one line to a list; an allocation failure ends the process (nothing sensible is left).
void append(Slist& list, const char* line);

}  // namespace kelo::net::http
