#pragma once
// Trimming and case folding of the service's texts. The classic locale keeps
// folding to ASCII letters whatever locale the process runs under.
#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <locale>
#include <string>
#include <string_view>

namespace pelko::text {

// Without the surrounding spaces, tabs and line breaks.
inline std::string trim(std::string_view text) {
  return std::string(boost::algorithm::trim_copy_if(text, boost::algorithm::is_any_of(" \t\r\n")));
}

// Without the surrounding spaces and tabs: the optional white space around
// HTTP field values and their parameters.
inline std::string_view trim_blanks(std::string_view text) {
  return boost::algorithm::trim_copy_if(text, boost::algorithm::is_any_of(" \t"));
}

// ASCII letters lower-cased; every other byte unchanged.
inline std::string lower(std::string_view text) {
  return boost::algorithm::to_lower_copy(std::string(text), std::locale::classic());
}

}  // namespace pelko::text
