// libcurl, loaded the first time a URL is opened. Most runs never open one
// (qorv-pack above all), and linking it would make every start load it and
// the score of libraries it pulls in, which takes longer than the rest of
// the start together.
#pragma once

#include <curl/curl.h>

namespace qorv {

struct CurlLibrary {
  decltype(&::curl_easy_init) easyInit;
  decltype(&::curl_easy_setopt) easySetopt;
  decltype(&::curl_easy_perform) easyPerform;
  decltype(&::curl_easy_getinfo) easyGetinfo;
  decltype(&::curl_easy_cleanup) easyCleanup;
};

// The library, its global set-up done; nullptr when libcurl cannot be
// loaded. Loaded once per process, whichever thread asks first.
const CurlLibrary* Curl();

}  // namespace qorv
