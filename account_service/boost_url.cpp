// This Boost build ships Boost.URL without a compiled library: its sources
// are compiled here, once for every part of the service that decodes URLs.
#include <boost/url/src.hpp>
