#include "lib/generator.hpp"
#include "platform/fpenv.hpp"
#include "subprog/random.hpp"

namespace subprog {

int chr(int max, int min) {
  platform::fp_guard guard;
  double l = ch();
  return detail::map_to_int(l, max, min);
}

double chr(double max, double min) {
  platform::fp_guard guard;
  platform::fp_fence(max);
  platform::fp_fence(min);
  double l = ch();
  return detail::map_to_double(l, max, min);
}

}  // namespace subprog
