#include "lib/app.h"

int main() {
  quillory::run();
}
