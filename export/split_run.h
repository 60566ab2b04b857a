// --split: a document per input track file (a route, as roadtrk writes one file per route), each
// a whole run of its own, in one folder. Each document is its own OutputFile: it appears only when
// complete, and a failure leaves none of it, while the documents finished before it stay, whole.
#pragma once

#include <string>
#include <vector>

#include "export/exporter.h"
#include "export/formats.h"
#include "export/run_report.h"

namespace trkexport {

// The document of each input, by its place in the list: FOLDER/NAME.EXT, NAME the input's file
// name without its ".trk" (in any case), as it is when it is UTF-8 (roadtrk's UTF-8 mode names
// its files so), else read as code page 932 into UTF-8 as the track names are (roadtrk's names
// otherwise), else kept as its bytes, the name the system holds already; EXT the format's first
// extension. A file name holds neither '/' nor NUL, and no code page 932 character
// turns into one, so NAME holds none either. Throws ExportError (ExitStatus::usage), before any
// document is made, when the folder is none, an input is standard input (it has no name), two
// inputs make the same document, or a document would replace an input or a track file.
std::vector<std::string> splitDocumentPaths(const std::string& folder,
                                            const std::vector<std::string>& inputs,
                                            const Format& format);

// Writes each input's document in turn, in the inputs' order, counted in `report` as one run;
// throws ExportError on the first failure, as a run of one document does.
void runSplit(Exporter& exporter, const std::string& folder, const std::vector<std::string>& inputs,
              const Format& format, const WriterSettings& settings, RunReport& report);

}  // namespace trkexport
