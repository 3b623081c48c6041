// The yardstick for padout.exe's speed: a plain loop of 1 MiB WriteFile
// calls of "0" into one file, until the drive takes no more.
//   padout_write_loop.exe PATH
#include <windows.h>

#include <vector>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  HANDLE file = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  std::vector<char> block(1 << 20, '0');
  DWORD written = 0;
  while (WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &written, nullptr) &&
         written == block.size()) {
  }
  CloseHandle(file);
  return 0;
}
