/*
 * Prompts on standard error and reads lines until one starts with a known letter in either case,
 * which is returned in lower case.
 */
#include "host/replace_question.h"

#include <cstdio>
#include <string>

#include "platform/terminal.h"

char AskReplace() {
  for (;;) {
    fprintf(stderr, "[y]es, [n]o, [a]ll, ne[v]er, [q]uit: ");
    fflush(stderr);
    std::string answer;
    if (!ReadLine(&answer)) {
      fputc('\n', stderr);  // what follows starts on a line of its own
      return 'q';
    }
    // An empty line matches no case, so the question is repeated.
    switch (answer.empty() ? '\0' : answer[0]) {
      case 'y': case 'Y': return 'y';
      case 'n': case 'N': return 'n';
      case 'a': case 'A': return 'a';
      case 'v': case 'V': return 'v';
      case 'q': case 'Q': return 'q';
      default: break;
    }
  }
}
