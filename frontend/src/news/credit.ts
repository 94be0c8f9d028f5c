// The artist behind the launcher's music, credited under the news list.
export const NEWS_CREDIT_ARTIST = "Nightglass Arcade";
export const NEWS_CREDIT_URL = `https://open.spotify.com/search/${encodeURIComponent(NEWS_CREDIT_ARTIST)}`;
