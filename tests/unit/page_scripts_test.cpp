// The names by which the program's code reaches into its page scripts are the scripts' own.
#include "app/page_scripts.h"

#include <gtest/gtest.h>

#include <string>

namespace tovix::app {
namespace {

TEST(PageScripts, TheEventScriptKeepsItsObjectAddressesUnderTheNameTheDownloadsAsk) {
    const std::string made = "window." + std::string(k_blob_cache_global) + " = new Map();";
    EXPECT_NE(embedded::event_script.find(made), std::string_view::npos) << made;
}

}  // namespace
}  // namespace tovix::app
