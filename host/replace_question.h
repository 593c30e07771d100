// The question whether an existing file or entry is replaced.
#pragma once

// Asks "[y]es, [n]o, [a]ll, ne[v]er, [q]uit" on standard error until one
// of them is answered: 'y', 'n', 'a', 'v' or 'q' (also when the input ends).
char AskReplace();
