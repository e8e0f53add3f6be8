import { Bot } from 'lucide-react';
import { useState } from 'react';
import { providerIconFor, providerKey, providerToken, staticProviderIcon, type ProviderIconMap } from './providers';

export interface ProviderIconProps {
  provider: string | null | undefined;
  icons?: ProviderIconMap;
  /** An address to show instead of the looked-up one (an agent's or model's own icon). */
  src?: string | null;
  size?: number;
  className?: string;
}

// Drawn as white silhouettes on the dark bar.
const SILHOUETTE = 'brightness(0) invert(1) saturate(0)';

/** A provider's icon; a failed icon falls back to the shipped one once, then hides. */
export function ProviderIcon({ provider, icons, src, size = 16, className }: ProviderIconProps) {
  const first = src ?? providerIconFor(provider ?? '', icons);
  const fallback = staticProviderIcon(providerKey(provider) ?? providerToken(provider));
  const [stage, setStage] = useState<'first' | 'fallback' | 'hidden'>('first');
  const address = stage === 'first' ? first : stage === 'fallback' ? fallback : null;

  if (!first) return <Bot size={size} aria-hidden className={className} />;
  if (!address) return null;
  return (
    <img
      src={address}
      alt=""
      aria-hidden
      width={size}
      height={size}
      className={className}
      style={{ filter: SILHOUETTE, opacity: 0.98 }}
      onError={() => setStage(stage === 'first' && fallback && fallback !== first ? 'fallback' : 'hidden')}
    />
  );
}
