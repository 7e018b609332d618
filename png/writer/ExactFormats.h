// The pixel formats in which an image can be written without losing a
// sample, and its rows in each of them. A format is offered only when every
// reduction it makes is exact: 8-bit samples only when every 16-bit sample's
// low byte equals its high byte, grey only when red, green and blue agree, a
// low grey depth only when every level is a whole sample of it, a colour key
// only for alpha that is all or nothing with one transparent colour, and a
// palette only for at most 256 distinct colours. The colours under fully
// transparent pixels are kept in every format.
#pragma once

#include "png/writer/ExactAnalysis.h"
#include "png/writer/OutputRows.h"
#include "png/writer/PaletteOrders.h"

#include <cstdint>
#include <string>
#include <vector>

struct ExactCandidate {
    PixelFormat format;
    // For palette formats: the colours of ExactTraits::colors in index order.
    std::vector<std::uint32_t> paletteColors;
    // Smaller is simpler; on equal size the simpler format wins.
    std::uint32_t simplicity = 0;
    // What it is, for listings and tests: "grey 4", "palette 8 (frequency)".
    std::string name;
};

// Which colour families a file's colour profile lets the output take: an
// ICC profile describes either grey or colour samples (the PNG standard,
// 11.3.3.3), so a file that carries one keeps its family.
struct FamilyRule {
    bool greyAllowed = true;
    bool colourAllowed = true;
};

// The candidates worth compressing, simplest first: grey (with a key or an
// alpha channel as the alpha asks) when the image is grey, a palette in
// each of its orders when the colours fit one and it can be smaller than
// grey, and colour (with a key or alpha) when the image is not grey.
std::vector<ExactCandidate> exactCandidates(const ExactImage& image, const ExactTraits& traits,
                                            const FamilyRule& rule = FamilyRule());

// exactCandidates in two steps, so that a writer may leave the palette's
// orders unmade until it knows it needs them: the candidates of the other
// formats, in their places, and where the palette's candidates stand among
// them (before others[paletteAt]) at which depth (paletteDepth 0: none).
struct CandidateOutline {
    std::vector<ExactCandidate> others;
    std::uint32_t paletteDepth = 0;
    std::size_t paletteAt = 0;
};
CandidateOutline outlineCandidates(const ExactImage& image, const ExactTraits& traits,
                                   const FamilyRule& rule = FamilyRule());
// The palette's candidates at depth, one per order of paletteOrders.
std::vector<ExactCandidate> paletteCandidates(const ExactImage& image, const ExactTraits& traits,
                                              std::uint32_t depth);
// One palette candidate at depth that stands for all of them where only the
// size of their chunks counts: its entries and carried chunks are as many as
// any order's, and its translucent entries come first, so that its tRNS
// chunk is as short as any order's can be.
ExactCandidate paletteStandIn(const ExactTraits& traits, std::uint32_t depth);

// The rows of image in the candidate's format, packed as the PNG standard
// packs them: samples most significant bits first, 16-bit samples most
// significant byte first.
OutputRows exactRowsOf(const ExactImage& image, const ExactTraits& traits, const ExactCandidate& candidate);
