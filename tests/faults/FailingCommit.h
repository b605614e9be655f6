#pragma once

namespace t7k5::test {

// While on, the file system refuses to put anything in place under the name comm.set: the last step of
// a save (the rename of the written file, or the link of a fresh one) fails with an I/O error, as on a
// disk that goes read-only or away in that moment. The test program's own rename and linkat stand in
// front of the C library's, so the toolkit's save goes through them.
void SetCommitsFail(bool fail);

} // namespace t7k5::test
