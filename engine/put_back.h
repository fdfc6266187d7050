// Puts back what the window's earlier runs moved: each picture of the note
// home under its own name, each texture under its own. A run does this
// before its own work, so runs compose (any sequence ends as its last run
// would end on a fresh game); --undo does it first too.
#pragma once

#include <string>
#include <vector>

#include "file_ops.h"
#include "run_note.h"

namespace tapizor {

struct PutBackResult {
    // Each move the system refused, in the run's words ("cannot move A to
    // B"), and why.
    struct Failure {
        std::string text;
        Status why;
    };
    std::vector<Failure> failures;
    // The note's pictures not at home afterwards, and where each lies
    // (empty: nowhere the note knows).
    struct Away {
        PathString home, at;
    };
    std::vector<Away> away;
    // The textures' names that hold the bytes of one of the note's pictures
    // as a copy (a ticked run's, of the picture as it was then): to be
    // copied over, never swapped into the picture folder.
    std::vector<PathString> copies;
    int pictures = 0, textures = 0;  // put back by this call
};

// Puts back the files of `note`, whose names are relative to `base`
// (ending with a separator). Every file is told by its stamp, or a
// picture by its size and CRC-32, wherever it lies among the names the
// note knows (with their swap temporaries); a file that matches nothing in
// the note is never moved, and nothing is ever replaced. The one removal:
// under the name of a file of the note that lies elsewhere, a copy of a
// picture that lies whole at home, so that the file can come home.
PutBackResult PutBack(const PathString& base, const RunNote& note);

// Exchanges the files `a` and `b`: in one step where the system can, else
// by three renames through `b` + SwapSuffix, each failure added to
// `failures`; a picture that cannot take its place leaves `b` under its
// own name. Ok only if both moved.
Status ExchangeOrRename(const PathString& a, const PathString& b,
                        std::vector<PutBackResult::Failure>& failures);

}  // namespace tapizor
