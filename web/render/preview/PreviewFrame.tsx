// One live preview frame: sandboxed to scripts only, never same-origin.
import { useRef, type CSSProperties, type RefObject } from 'react';
import { documentMessage, previewFrameAddress } from './previewFrameDocument';

export function PreviewFrame({
  frameDocument,
  frameRef,
  title,
  className,
  style,
}: {
  frameDocument: string;
  frameRef: RefObject<HTMLIFrameElement | null>;
  title: string;
  className?: string;
  style?: CSSProperties;
}) {
  // The frame's own document loads first; it then receives the preview once.
  // Later loads are the preview itself (or something it navigated to).
  const sent = useRef(false);
  const handleLoad = () => {
    if (sent.current) return;
    sent.current = true;
    frameRef.current?.contentWindow?.postMessage(documentMessage(frameDocument), '*');
  };
  return (
    <iframe
      ref={frameRef}
      src={previewFrameAddress()}
      sandbox="allow-scripts"
      referrerPolicy="no-referrer"
      scrolling="yes"
      title={title}
      className={className}
      style={{ overscrollBehavior: 'contain', ...style }}
      onLoad={handleLoad}
    />
  );
}
