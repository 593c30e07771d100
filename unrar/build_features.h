// What the self-extracting program's build of the reading library leaves
// out, as constants: code behind a false one is folded away, which keeps
// the program within the size its readers search.
#pragma once

namespace unrar {

#ifdef UNRAR_WITHOUT_AES
inline constexpr bool kHaveAes = false;  // AES of RAR 2.9-5, RAR 1.3/1.4 archives
#else
inline constexpr bool kHaveAes = true;
#endif

#ifdef UNRAR_WITHOUT_COMMENTS
inline constexpr bool kHaveComments = false;  // archive and entry comments: none is read
#else
inline constexpr bool kHaveComments = true;
#endif

#ifdef UNRAR_OWN_ARCHIVES_ONLY
// RAR 5 links, junctions, hard links and file copies, which only other
// writers make: not supported.
inline constexpr bool kHaveRar5Links = false;
#else
inline constexpr bool kHaveRar5Links = true;
#endif

}  // namespace unrar
