// The identity that the executable gives and the dump's matching records receive.
#ifndef CORVINADE_IMAGEFILES_IMAGE_IDENTITY_H
#define CORVINADE_IMAGEFILES_IMAGE_IDENTITY_H

#include <cstdint>

namespace corvinade {

// The identity of a PE image as debuggers and symbol stores see it, in the order the
// executable's headers give it.
struct ImageIdentity {
  std::uint32_t TimeDateStamp = 0;
  std::uint32_t SizeOfImage = 0;
  std::uint32_t CheckSum = 0;
};

}  // namespace corvinade

#endif  // CORVINADE_IMAGEFILES_IMAGE_IDENTITY_H
