// PNG: through stb_image until the library decoder takes its place.
#include "internal.h"

namespace pixquill::convert_internal {

Decoder* make_png_decoder(Input& input, WorkHeap& heap) { return make_stb_decoder(input, heap); }

}  // namespace pixquill::convert_internal
