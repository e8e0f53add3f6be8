// The document body's data attribute that says a preview is in full screen.
// Its own module: the command bar reads it without loading the preview chunk.
export const FULLSCREEN_BODY_FLAG = 'pelkoHtmlFullscreen';
