import { useState, type CSSProperties } from 'react';

// An 88x88 outline of a framed landscape.
export const PLACEHOLDER_IMAGE =
  'data:image/svg+xml;base64,' +
  btoa(
    '<svg width="88" height="88" xmlns="http://www.w3.org/2000/svg" stroke="#000" stroke-linejoin="round" opacity=".3" fill="none" stroke-width="3.7">' +
      '<rect x="16" y="16" width="56" height="56" rx="6"/>' +
      '<path d="m16 58 16-18 32 32"/><circle cx="53" cy="35" r="7"/></svg>',
  );

export interface ImageWithFallbackProps {
  src: string;
  alt?: string;
  className?: string;
  style?: CSSProperties;
}

export function ImageWithFallback({ src, alt, className, style }: ImageWithFallbackProps) {
  const [failed, setFailed] = useState(false);
  if (failed) {
    return (
      <div
        className={`inline-block bg-gray-100 text-center align-middle ${className ?? ''}`}
        style={style}
      >
        <div className="flex h-full w-full items-center justify-center">
          <img src={PLACEHOLDER_IMAGE} alt="Error loading image" data-original-url={src} />
        </div>
      </div>
    );
  }
  return <img src={src} alt={alt} className={className} style={style} onError={() => setFailed(true)} />;
}
