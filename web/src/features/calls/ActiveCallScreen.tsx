// The full screen or the small player, which replace each other as the call is minimised.
import { useState } from 'react';
import { setMinimized, type ActiveCall } from '../../lib/calls';
import { FullCall } from './FullCall';
import { MiniCall } from './MiniCall';

export default function ActiveCallScreen({ active }: { active: ActiveCall }) {
  const [shareOpen, setShareOpen] = useState(false);
  if (active.minimized) {
    return (
      <MiniCall
        active={active}
        onShare={() => {
          setShareOpen(true);
          setMinimized(false);
        }}
      />
    );
  }
  return <FullCall active={active} shareOpen={shareOpen} onShareOpenChange={setShareOpen} />;
}
