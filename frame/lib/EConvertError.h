#pragma once
// The conversion error of the product's routines: a colour text the colour conversion rejects,
// an index width in a translation file that is no number.
#include <stdexcept>

class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
