// Breaks the layering on purpose: the reader must not know the writer.
#include "png/writer/PngEncoder.h"
