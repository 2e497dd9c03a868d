// The files of a run that must not meet.
#pragma once

/// Rejects a listing or output path that names an input file, and a listing
/// path that names the output file (error 209, naming the input file or the
/// listing). Called once the inputs are final: the command parsed and every
/// folder's files in its place.
void reject_conflicting_files();
