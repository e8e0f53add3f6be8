/** The 18 level bars that stand in for the box while recording or transcribing. */
export function VoiceBars({ levels, transcribing }: { levels: readonly number[]; transcribing: boolean }) {
  return (
    <div className={`pelko-voice-bars flex h-8 items-center gap-[3px] px-2 ${transcribing ? 'pelko-transcribing' : ''}`} aria-hidden>
      {levels.map((level, index) => (
        <span key={index} className="w-[4px] rounded-full bg-blue-400" style={{ height: `${Math.round(level * 28)}px` }} />
      ))}
    </div>
  );
}
