unit Shapes;

interface

uses
  Classes, SysUtils, Graphics;

type
  TShape = class(TObject)
  private
    FName: string;
  public
    constructor Create(const AName: string);
    function Area: Double; virtual; abstract;
    property Name: string read FName;
  end;

  TCircle = class(TShape)
  private
    FRadius: Double;
  public
    constructor Create(ARadius: Double);
    function Area: Double; override;
  end;

procedure ListShapes(Shapes: TList; Lines: TStringList);

implementation

constructor TShape.Create(const AName: string);
begin
  inherited Create;
  FName := AName;
end;

constructor TCircle.Create(ARadius: Double);
begin
  inherited Create('Circle');
  FRadius := ARadius;
end;

function TCircle.Area: Double;
begin
  Result := Pi * Sqr(FRadius);
end;

procedure ListShapes(Shapes: TList; Lines: TStringList);
var
  I: Integer;
begin
  for I := 0 to Shapes.Count - 1 do
    Lines.Add(Format('%s: %.2f', [TShape(Shapes[I]).Name, TShape(Shapes[I]).Area]));
end;

end.
