// The traffic store's page sizes, caps and delays.

export const LIVE_PAGE = 300;
export const HISTORY_PAGE = 100;
export const FIRST_BOUNDARY = 100;
export const MESSAGE_PAGE = 500;
export const MAX_LIVE = 20_000;
export const TREE_DELAY = 700;
export const REFRESH_DELAY = 500;
export const MARK_DELAY = 700;
export const MARK_ROWS = 1000;
export const SEARCH_DELAY = 220;
export const POLL_INTERVAL = 3000;
