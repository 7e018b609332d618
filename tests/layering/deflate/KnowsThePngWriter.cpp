// Breaks the layering on purpose: the compressor must not know the PNG writer.
#include "png/writer/PngEncoder.h"
