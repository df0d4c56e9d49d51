#pragma once

// The script's file functions over an instance's 16 file handles and its @serialize stream (handle
// 0). Every failure is a return value: -1 from file_open, 0 from the others.
namespace jsfx {

class Instance;

// file_open(x): x is the variable the script passed. When it is a file slider's own variable the
// slider's files are meant, otherwise the "filename:" entries; x's value is the position in that list.
double fileOpen(Instance& instance, const double* x);
double fileClose(Instance& instance, double h);
double fileRewind(Instance& instance, double h);
// One value from handle h into var, or to/from the @serialize stream for handle 0.
double fileVar(Instance& instance, double h, double& var);
// count memory slots from offset on, from handle h or to/from the @serialize stream for handle 0.
double fileMem(Instance& instance, double h, double offset, double count);
double fileAvail(Instance& instance, double h);
double fileRiff(Instance& instance, double h, double& channels, double& sampleRate);
double fileText(Instance& instance, double h);

} // namespace jsfx
