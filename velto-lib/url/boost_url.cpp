// boost_url.cpp -- Boost.URL's compiled part, built once here for the whole program (it is not
// shipped as a library for the cross build). No other file may include boost/url/src.hpp.
#include <boost/url/src.hpp>
